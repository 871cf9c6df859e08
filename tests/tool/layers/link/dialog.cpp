// Right: the dialog layer's library needs the window layer below it.
int FixturePaint();
int FixtureMessageBox(int, const char*) { return FixturePaint() + 1; }
