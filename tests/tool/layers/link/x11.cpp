// Wrong: one backend's library needs another backend.
int FixtureHeadlessSurface();
int FixtureX11Surface() { return FixtureHeadlessSurface(); }
