/* Preloaded into a program under test (LD_PRELOAD): counts the threads it starts and, with
 * PTHREAD_LIMIT=N, makes pthread_create fail with EAGAIN once N have started, as when the
 * process's thread limit is reached. With PTHREAD_COUNT_FILE=PATH the number of threads started
 * is written to PATH when the program exits. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_long g_started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static _Atomic(CreateFunction) real;
    if (atomic_load(&real) == NULL) atomic_store(&real, (CreateFunction)dlsym(RTLD_NEXT, "pthread_create"));
    const char* limit = getenv("PTHREAD_LIMIT");
    if (limit != NULL && atomic_load(&g_started) >= atol(limit)) return EAGAIN;
    const int error = atomic_load(&real)(thread, attr, start, arg);
    if (error == 0) atomic_fetch_add(&g_started, 1);
    return error;
}

__attribute__((destructor)) static void write_count(void) {
    const char* path = getenv("PTHREAD_COUNT_FILE");
    if (path == NULL) return;
    FILE* file = fopen(path, "w");
    if (file == NULL) return;
    fprintf(file, "%ld\n", atomic_load(&g_started));
    fclose(file);
}
