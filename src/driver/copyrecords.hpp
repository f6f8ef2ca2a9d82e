#pragma once
// What the main procedure calls: declarations only, so that the main
// procedure's file is the only code that carries line information.

#include "base/ioresult.hpp"
#include "driver/exit.hpp"
#include "driver/units.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"
