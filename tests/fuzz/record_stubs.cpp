// Stand-ins for the program globals the persistence header names.
#include "shell/shell.h"

HAB hab;
