' A client in another process: creation by ProgID, calls, an object
' received, an error number.
On Error Resume Next
Set calc = CreateObject("Quill.WineServer")
If Err.Number <> 0 Then
  WScript.Echo "CreateObject failed: " & Err.Number & " " & Err.Description
  WScript.Quit 1
End If
WScript.Echo "Add: " & calc.Add(2, 40)
Set sheet = calc.Sheet("May")
WScript.Echo "Sheet: " & sheet.Name & ", " & TypeName(sheet)
calc.Fail 9
WScript.Echo "Fail: " & Err.Number & " " & Err.Description & " (" & Err.Source & ")"
Err.Clear
WScript.Echo "Same process: " & (calc.ProcessId = sheet.ProcessId)
Set other = CreateObject("Quill.WineServer")
WScript.Echo "Another object, same process: " & (other.ProcessId = calc.ProcessId)
Set missing = CreateObject("Quill.NoSuchClass")
WScript.Echo "Unknown class: " & Err.Number
