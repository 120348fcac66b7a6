# SPDX-License-Identifier: MIT
# The roff escapes the manual page uses in its examples and tables, turned into the characters
# they print. Any other escape sets `unescapeError`, so that nothing is compared half-translated.
BEGIN {
  glyph["ha"] = "^"; glyph["ti"] = "~"; glyph["aq"] = "'"; glyph["dq"] = "\""
  glyph["ga"] = "`"; glyph["rs"] = "\\"
}

function unescape(s,    out, i, c, name) {
  out = ""
  while ((i = index(s, "\\")) > 0) {
    out = out substr(s, 1, i - 1)
    c = substr(s, i + 1, 1)
    if (c == "-") {
      out = out "-"; s = substr(s, i + 2)
    } else if (c == "e") {
      out = out "\\"; s = substr(s, i + 2)
    } else if (c == "&") {
      s = substr(s, i + 2)
    } else if (c == "(" && (substr(s, i + 2, 2) in glyph)) {
      out = out glyph[substr(s, i + 2, 2)]; s = substr(s, i + 4)
    } else {
      unescapeError = "unknown escape \\" c substr(s, i + 2, 2)
      return out
    }
  }
  return out s
}
