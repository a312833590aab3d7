#pragma once

// kelvane-probe --pole-star [--site LAT,LON] [--time YYYY-MM-DDTHH:MM:SSZ]: the pole star's place for
// a site (Site.cfg in the working folder when none is given, as the programs read it) and a moment
// (now when no time is given), as "name: value" lines. args are the words after
// --pole-star. 0 when printed; 2, after one line on standard error, when the words are wrong.
int printPoleStar(int argc, char** args);
