/* The shape of mirelo-cli's run time, without its work, for the same-structure floors: worker
 * threads started eagerly (one per processor) that only wait for the end, and one pool thread,
 * started with the first job, that spins on a single-slot mailbox; the caller hands over one job
 * at a time and spins until it is done. Threads get the C library's default stacks. */
#pragma once

#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdlib.h>
#include <unistd.h>

struct Job {
    void (*run)(struct Job*);
    atomic_bool done;
};

static _Atomic(struct Job*) g_slot;
static atomic_bool g_stop;
static pthread_t g_pool;
static bool g_pool_started;
static pthread_t* g_workers;
static long g_worker_count;
static pthread_mutex_t g_end_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_end = PTHREAD_COND_INITIALIZER;
static bool g_ended;

static void relax(unsigned* spins) {
    if (++*spins % 256 == 0)
        sched_yield();
    else
        __builtin_ia32_pause();
}

static void* worker(void* unused) {
    (void)unused;
    pthread_mutex_lock(&g_end_lock);
    while (!g_ended) pthread_cond_wait(&g_end, &g_end_lock);
    pthread_mutex_unlock(&g_end_lock);
    return NULL;
}

static void* pool_thread(void* unused) {
    (void)unused;
    for (;;) {
        struct Job* job;
        unsigned spins = 0;
        while ((job = atomic_exchange_explicit(&g_slot, NULL, memory_order_acquire)) == NULL) {
            if (atomic_load_explicit(&g_stop, memory_order_relaxed)) return NULL;
            relax(&spins);
        }
        job->run(job);
        atomic_store_explicit(&job->done, true, memory_order_release);
    }
}

static void start_workers(void) {
    g_worker_count = sysconf(_SC_NPROCESSORS_ONLN);
    if (g_worker_count < 1) g_worker_count = 1;
    g_workers = malloc((size_t)g_worker_count * sizeof *g_workers);
    for (long i = 0; i < g_worker_count; ++i)
        if (pthread_create(&g_workers[i], NULL, worker, NULL) != 0) exit(1);
}

/* Runs the job on the pool thread and returns once it is done. */
static void on_pool(struct Job* job) {
    if (!g_pool_started) {
        if (pthread_create(&g_pool, NULL, pool_thread, NULL) != 0) exit(1);
        g_pool_started = true;
    }
    atomic_store_explicit(&job->done, false, memory_order_relaxed);
    atomic_store_explicit(&g_slot, job, memory_order_release);
    unsigned spins = 0;
    while (!atomic_load_explicit(&job->done, memory_order_acquire)) relax(&spins);
}

static void join_all(void) {
    atomic_store(&g_stop, true);
    if (g_pool_started) pthread_join(g_pool, NULL);
    pthread_mutex_lock(&g_end_lock);
    g_ended = true;
    pthread_cond_broadcast(&g_end);
    pthread_mutex_unlock(&g_end_lock);
    for (long i = 0; i < g_worker_count; ++i) pthread_join(g_workers[i], NULL);
    free(g_workers);
}
