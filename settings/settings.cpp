#include "settings/settings.h"

COOKIESETTINGS setCurrent;
COOKIESETTINGS setAtStart;
COOKIESETTINGS setBeforeDlg;
