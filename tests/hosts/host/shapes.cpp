/*
 * Turns the numbers of an Automation call, its VARIANT types and invoke flags, into text.
 * argumentShape starts from vartypeName and calls itself to follow references, while flagsName
 * works alone. What the tables do not name comes out as a number instead of being dropped.
 */
#include "shapes.h"

#include <cstdio>

std::wstring vartypeName(VARTYPE vt) {
  static const struct {
    VARTYPE vt;
    const wchar_t* name;
  } kBaseTypes[] = {
      {VT_EMPTY, L"VT_EMPTY"}, {VT_NULL, L"VT_NULL"},     {VT_I2, L"VT_I2"},
      {VT_I4, L"VT_I4"},       {VT_R4, L"VT_R4"},         {VT_R8, L"VT_R8"},
      {VT_CY, L"VT_CY"},       {VT_DATE, L"VT_DATE"},     {VT_BSTR, L"VT_BSTR"},
      {VT_DISPATCH, L"VT_DISPATCH"}, {VT_ERROR, L"VT_ERROR"}, {VT_BOOL, L"VT_BOOL"},
      {VT_VARIANT, L"VT_VARIANT"}, {VT_UNKNOWN, L"VT_UNKNOWN"}, {VT_DECIMAL, L"VT_DECIMAL"},
      {VT_I1, L"VT_I1"},       {VT_UI1, L"VT_UI1"},       {VT_UI2, L"VT_UI2"},
      {VT_UI4, L"VT_UI4"},     {VT_I8, L"VT_I8"},         {VT_UI8, L"VT_UI8"},
      {VT_INT, L"VT_INT"},     {VT_UINT, L"VT_UINT"},
  };
  std::wstring name;
  if (vt & VT_BYREF) name += L"VT_BYREF|";
  if (vt & VT_ARRAY) name += L"VT_ARRAY|";
  // The mask removes the modifier bits already named: 0x4003 leaves 3 and gives "VT_BYREF|VT_I4".
  VARTYPE base = vt & VT_TYPEMASK;
  for (const auto& known : kBaseTypes)
    if (known.vt == base) return name + known.name;
  wchar_t number[16];
  swprintf(number, 16, L"%u", (unsigned)base);
  return name + number;
}

std::wstring argumentShape(const VARIANT& arg) {
  std::wstring shape = vartypeName(V_VT(&arg));
  // A null reference, or one to an array of VARIANTs, ends the recursion with the type's name
  // alone.
  if (V_VT(&arg) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&arg) != nullptr)
    return shape + L"->" + argumentShape(*V_VARIANTREF(&arg));
  // An optional argument left out as DISP_E_PARAMNOTFOUND reads "VT_ERROR(80020004)".
  if (V_VT(&arg) == VT_ERROR) {
    wchar_t code[16];
    swprintf(code, 16, L"(%08lX)", (unsigned long)V_ERROR(&arg));
    shape += code;
  }
  return shape;
}

std::wstring flagsName(WORD flags) {
  static const struct {
    WORD flag;
    const wchar_t* name;
  } kFlags[] = {{DISPATCH_METHOD, L"METHOD"},
                {DISPATCH_PROPERTYGET, L"PROPERTYGET"},
                {DISPATCH_PROPERTYPUT, L"PROPERTYPUT"},
                {DISPATCH_PROPERTYPUTREF, L"PROPERTYPUTREF"}};
  std::wstring name;
  WORD rest = flags;
  for (const auto& known : kFlags) {
    if (!(flags & known.flag)) continue;
    if (!name.empty()) name += L"|";
    name += known.name;
    rest &= (WORD)~known.flag;
  }
  // Unnamed bits follow in hex, so 0x11 gives "METHOD|0x10"; no flags at all give "0x0", not an
  // empty text.
  if (rest != 0 || name.empty()) {
    wchar_t number[16];
    swprintf(number, 16, L"%s0x%X", name.empty() ? L"" : L"|", (unsigned)rest);
    name += number;
  }
  return name;
}
