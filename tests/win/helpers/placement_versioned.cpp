// A small program image for the file placement tests. It carries no version
// resource of its own: the tests copy it and write the version resource
// each case needs into the copy (UpdateResourceA), so that the version rule
// meets real version resources read through the system's version API.
// Run, it does nothing and ends with exit code 0.
int main() { return 0; }
