// Right: the dialog layer's library needs the window manager below it.
int FixturePaint();
int FixtureMessageBox(int, const char*) { return FixturePaint() + 1; }
