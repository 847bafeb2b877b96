// A test update plug-in that loads but has no entry point.
extern "C" {
__attribute__((visibility("default"))) int ambrel_updater_version = 1;
}
