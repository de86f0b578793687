// A library with thread-local data of its own, as a GL driver has: loaded at run time, its
// thread-local block is made for each thread on first use.

thread_local char mark[8];

extern "C" __attribute__((visibility("default"))) char* quillmere_touch_tls() {
    mark[0] = 1;
    return mark;
}
