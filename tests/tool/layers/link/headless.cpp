// The headless backend's library of the link fixture.
int FixtureHeadlessSurface() { return 1; }
