// The plain-file-name cases, one table for every side that applies the rule: the rule itself,
// kpack's manifest and the stub's extraction.
#pragma once

#include <string>
#include <vector>

namespace plainnames {

// Names a package may store.
inline std::vector<std::string> Plain() {
  return {"Setup.txt", "00003#gf.par", "a",       "x.tar.gz",  "Console.txt", "COM10",   "LPT10.txt",
          "name with blanks.txt", "Engine.exe", ".hidden", "consent.txt", "x..y", "COMA", "CLOCK", "CONIN",
          "com", "AUXILIARY.txt", "NULL", "COM\xB9x", "COM\xB4", "Clock$x.dat"};
}

// Device names: every letter case, with and without an extension, the superscript digits.
inline std::vector<std::string> Devices() {
  return {"CON",     "con.txt",  "Prn",      "aux.log.gz", "nul",     "NUL.txt",  "COM0",     "com1",
          "COM9.txt", "lpt0",    "Lpt1",     "LPT9.bin",   "COM\xB9", "com\xB2.txt", "LPT\xB3", "lpt\xB9.a",
          "CONIN$",  "conout$",  "CONOUT$.x", "CLOCK$",    "clock$.txt", "CON .txt", "nul.tar.gz"};
}

// Names that leave the folder or that no file can have.
inline std::vector<std::string> NotAFileName() {
  return {"",        ".",        "..",       "../x",   "a/b",    "a\\b",     "C:x",    "C:\\x",   "a*b",  "a?",
          "a|b",     "trail.",   "trail ",   "a\x01b", "\"q\"",  "<x>",      "..\\x",  "x:stream", "\\\\srv\\s\\x",
          "a.txt.",  "a ",       "a\tb",     std::string(256, 'a')};
}

}  // namespace plainnames
