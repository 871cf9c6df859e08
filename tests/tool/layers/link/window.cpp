// Wrong: the window layer's library needs the dialog layer's message box;
// the look below it is right.
int FixtureLook();
int FixtureMessageBox(int, const char*);
int FixturePaint() { return FixtureLook() + FixtureMessageBox(1, ""); }
