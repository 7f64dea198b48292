' unvek.dll as VBScript drives it: variables go by reference as variants, literals by value.
' Prints what it saw; the C++ test compares the lines. Argument: the fixture folder.
Option Explicit

Class FakeItem
  Public Cells
  Private Sub Class_Initialize
    Cells = Array("", "", "", "", "", "", "")
  End Sub
  Public Property Let SubItems(index, value)
    Cells(index) = value
  End Property
  Public Sub SetText(value)
    Cells(0) = value
  End Sub
End Class

Class FakeListItems
  Public Items
  Public Count
  Private Sub Class_Initialize
    Count = 0
    ReDim Items(16)
  End Sub
  Public Sub Clear
    Count = 0
  End Sub
  Public Function Add(index, key, text)
    Dim item
    Set item = New FakeItem
    item.SetText text
    Set Items(Count) = item
    Count = Count + 1
    Set Add = item
  End Function
End Class

Class FakeColumnHeaders
  Public Count
End Class

Class FakeListView
  Public ListItems
  Public ColumnHeaders
  Private Sub Class_Initialize
    Set ListItems = New FakeListItems
    Set ColumnHeaders = New FakeColumnHeaders
    ColumnHeaders.Count = 7
  End Sub
End Class

Class FakeTextBox
  Public Text
End Class

Dim folder, c, archive, dest, lv, des, i, cells, crc, bytes
folder = WScript.Arguments(0)
Set c = CreateObject("Arkelon.Class1")
archive = folder & "\script.vek"
dest = folder & "\vbs"

c.Extract_VEKZEM archive, dest
WScript.Echo "extract ok"

On Error Resume Next
c.Extract_VEKZEM folder & "\broken.vek", dest
WScript.Echo "broken " & (Err.Number And &HFFFF&) & " " & Err.Description
Err.Clear
On Error GoTo 0

Set lv = New FakeListView
Set des = New FakeTextBox
c.vekviewer Nothing, archive, lv, des, Nothing, Nothing
WScript.Echo "rows " & lv.ListItems.Count
For i = 0 To lv.ListItems.Count - 1
  cells = lv.ListItems.Items(i).Cells
  WScript.Echo cells(0) & "|" & cells(1) & "|" & cells(4) & "|" & cells(5)
Next
WScript.Echo "description " & des.Text

On Error Resume Next
c.vekviewer Nothing, archive, "not a list view", des, Nothing, Nothing
WScript.Echo "mismatch " & (Err.Number And &HFFFF&)
Err.Clear
On Error GoTo 0

Set crc = CreateObject("Arkelon.clsCRC")
bytes = Array(49, 50, 51, 52, 53, 54, 55, 56, 57)
WScript.Echo "crc " & crc.CRC32(bytes, 8)
WScript.Quit 0
