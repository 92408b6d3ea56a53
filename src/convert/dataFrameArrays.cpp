// Data frames as the two-dimensional ranges a spreadsheet takes: a header
// row of the column names, then one row per row, each cell a VARIANT.
#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/converters.h"
#include "convert/nesting.h"

namespace {

// One column as its cells are written: its values (a typed number column's
// as doubles) and the type of its typed numbers, VT_EMPTY for the others.
struct Column {
  SEXP values;
  VARTYPE numberType;
};

void writeCell(const Column& column, R_xlen_t i, VARIANT* cell) {
  if (column.numberType != VT_EMPTY) {
    double x = REAL(column.values)[i];
    if (R_IsNA(x))
      writeMissing(cell);
    else
      writeTypedNumber(x, column.numberType, cell);
  } else if (TYPEOF(column.values) == VECSXP) {
    R_convertRObjectToDCOM(VECTOR_ELT(column.values, i), cell);
  } else {
    // Columns of other types (complex numbers) leave their cells empty.
    writeScalarVariant(column.values, i, cell);
  }
}

}  // namespace

// columns: the frame's columns, factors already as their labels; names:
// their names; rows: the frame's row count.
extern "C" SEXP R_dataFrameArray(SEXP columns, SEXP names, SEXP rows, SEXP header) {
  R_xlen_t nColumns = XLENGTH(columns);
  R_xlen_t nRows = (R_xlen_t)Rf_asReal(rows);
  bool withHeader = Rf_asLogical(header) == TRUE;
  R_xlen_t height = nRows + (withHeader ? 1 : 0);
  if (height > 2147483647 || nColumns > 2147483647)
    Rf_error("The data frame is too large for a two-dimensional array");

  SEXP prepared = PROTECT(Rf_allocVector(VECSXP, nColumns));
  Column* prepare = (Column*)R_alloc(nColumns, sizeof(Column));
  for (R_xlen_t j = 0; j < nColumns; ++j) {
    SEXP column = VECTOR_ELT(columns, j);
    if (Rf_xlength(column) != nRows || Rf_getAttrib(column, R_DimSymbol) != R_NilValue)
      Rf_error("Column %.0f of the data frame is not a vector of one value a row", (double)j + 1);
    prepare[j].numberType = typedNumberType(column);
    prepare[j].values = prepare[j].numberType == VT_EMPTY ? column : typedNumberValues(column);
    SET_VECTOR_ELT(prepared, j, prepare[j].values);
  }

  // The R-held VARIANT owns the array from its creation, so an R error while
  // it is filled leaves nothing that R will not free.
  VARIANT* holder = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(holder));
  SAFEARRAYBOUND bounds[2] = {{(ULONG)height, 0}, {(ULONG)nColumns, 0}};
  SAFEARRAY* arr = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (arr == nullptr) Rf_error("Can't create a %.0f x %.0f array", (double)height, (double)nColumns);
  V_VT(holder) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(holder) = arr;

  // Cells are stored as R's matrices are, a column after the other, which
  // is the array's own order. List columns may hold lists again.
  VARIANT* cells = static_cast<VARIANT*>(arr->pvData);
  nestedConversion(1, [&] {
    for (R_xlen_t j = 0; j < nColumns; ++j) {
      VARIANT* column = cells + j * height;
      if (withHeader) {
        RTransientMemory transient;
        writeScalarVariant(names, j, &column[0]);
      }
      VARIANT* body = column + (withHeader ? 1 : 0);
      for (R_xlen_t i = 0; i < nRows; ++i) {
        RTransientMemory transient;
        writeCell(prepare[j], i, &body[i]);
      }
    }
  });
  UNPROTECT(2);
  return result;
}
