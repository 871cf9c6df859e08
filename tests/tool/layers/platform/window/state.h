// State of the window layer, shared by its own source files only.
#pragma once
