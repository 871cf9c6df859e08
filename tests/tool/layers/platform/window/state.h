// State of the window manager, shared by its own source files only.
#pragma once
