// SPDX-License-Identifier: MIT
// The help text and its output.
#include "cli/help.h"

#include <cstdlib>

#include "cli/fail.h"
#include "zumedo/version.h"
#include "write/output_buffer.h"

namespace zumedo {

// Adjacent literals join into one at compile time, so ZUMEDO_VERSION must itself be a string
// literal. The text holds %s as plain characters for the reader, so it must be written as bytes
// and never passed as a printf format. The declaration in help.h gives this constant external
// linkage; without it, a const at namespace scope would be visible in this source only.
const std::string_view helpText =
    "\n"
    " Zumedo.EXE Ver " ZUMEDO_VERSION
    "   far REBUNIKE\n"
    " Uzado: Zumedo [-s|x|f|e|l|a] [-i] [-k|u|v] [-<nn>|d<?>] [<dosiero>]\n"
    "       -s : supersigno postmetita: c^, s^, u^(u~) -- antauvaloro\n"
    "       -x : iks-konvencio: cx, sx, ux, ...\n"
    "       -f : FOX-karaktraro\n"
    "       -e : UTF-8\n"
    "       -l : Latin-3 (ISO-8859-3)\n"
    "       -a : zumedo lau ASCII\n"
    "       -i : inversa ordigo\n"
    "       -k : unika eligo kun kalkulo\n"
    "       -u : unika eligo sen kalkulo, per unu sola difino\n"
    "       -v : unika eligo sen kalkulo, per variaj difinoj\n"
    "    -<nn> : kompari ekde la nn-a kolumno [a.v.= 1]\n"
    "    -d<?> : kompari ghis antau la marko [a.v.= \" \"]\n"
    "    --zero-terminated : linioj finighas per NUL, ne per linifino\n"
    "       --to=<notacio> : skribi chiujn liniojn en unu notacio: caret, x, fox, utf8, latin3\n"
    "              --merge : kunfandi dosierojn jam ordigitajn\n"
    "              --debug : sub chiu linio, ^ sub la bajtoj komparitaj\n"
    "        --ignore-case : ne distingi majusklojn kaj minusklojn\n"
    "     --ignore-accents : ne distingi diakritajn signojn (-e, -l)\n"
    " --ignore-punctuation : ne distingi interpunkcion\n"
    "            --numeric : ciferoj kiel nombroj, lau valoro\n"
    "  --field-separator=C : kampoj apartigitaj per la signo C [a.v.= spacetoj]\n"
    "              --key=F : kompari lau la kampo F (F-G: la kampoj F..G; F:i inverse)\n"
    "                --csv : kampoj lau CSV (RFC 4180)\n"
    "             --header : la unua registro (--header=N: la unuaj N) restas unua\n"
    "    --reverse-letters : kompari la literojn ekde la fino (inversa vortaro, a tergo)\n"
    "           --headings : titolo kun la majuskla litero antau chiu nova komenca litero\n"
    "   --headings=<formo> : titolo lau la formo, %s por la litero (ekz. \"== %s ==\")\n"
    "       -? : helpa informo\n";

// Both paths end in _Exit, which keeps the [[noreturn]] promise. `status` is used only when the
// text could be written.
void showHelp(int status) {
  OutputBuffer out;
  out.fd = 1;
  // A failed write replaces the requested status: with `status` 0 and a full disk (ENOSPC, 28) in
  // out.error, reportWrite puts its message on standard error and returns 28, so a script can tell
  // that the help was not delivered.
  if (!writeBytes(out, helpText)) std::_Exit(reportWrite(out.error));
  std::_Exit(status);
}

}  // namespace zumedo
