/* A client library that exports only the first few required entry points. */
int BLOB_get(void* p) { (void)p; return 0; }
int BLOB_put(char c, void* p) { (void)c; (void)p; return 0; }
long isc_sqlcode(const long* s) { (void)s; return 0; }
