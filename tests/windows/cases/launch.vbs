' A client that creates the class while nothing serves it: COM starts the
' server from LocalServer32. Prints the server's process; with an argument
' (a file's path), holds the object until that file exists.
On Error Resume Next
Set calc = CreateObject("Quill.WineServer")
If Err.Number <> 0 Then
  WScript.Echo "CreateObject failed: " & Err.Number & " " & Err.Description
  WScript.Quit 1
End If
WScript.Echo calc.ProcessId
If WScript.Arguments.Count > 0 Then
  Set files = CreateObject("Scripting.FileSystemObject")
  Do While Not files.FileExists(WScript.Arguments(0))
    WScript.Sleep 100
  Loop
End If
