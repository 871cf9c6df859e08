// The look layer's library of the link fixture.
int FixtureLook() { return 3; }
