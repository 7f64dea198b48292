// unvek.dll as JScript drives it: every argument a variant by value.
// Prints what it saw; the C++ test compares the lines. Argument: the fixture folder.
var folder = WScript.Arguments(0);
var c = new ActiveXObject("Arkelon.Class1");
c.Extract_VEKZEM(folder + "\\script.vek", folder + "\\js");
WScript.Echo("extract ok");
try {
  c.Extract_VEKZEM(folder + "\\broken.vek", folder + "\\js");
  WScript.Echo("broken: no error");
} catch (e) {
  WScript.Echo("broken " + (e.number & 0xFFFF) + " " + e.description);
}
WScript.Quit(0);
