/* Fails unless every thread of a 32-bit process keeps its own thread-local segment.
 *
 * An emulator that keeps one descriptor table for the whole process lets a new thread overwrite
 * the segment every other thread reads its thread-local storage through (%gs: the C library's
 * TLS and stack guard; Wine keeps its thread block in %fs the same way). Everything seems fine
 * until a thread reloads the segment register, which happens on every return from a signal: then
 * it reads another thread's storage. So: note %gs:0 (the TLS block's own address), start a thread
 * that takes a signal, take one here too, and check both threads still see their own block. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdint.h>

static uintptr_t tlsSelf(void) {
    uintptr_t self;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(self));
    return self;
}

static void onSignal(int sig) { (void)sig; }

static void* worker(void* arg) {
    uintptr_t before = tlsSelf();
    raise(SIGUSR1);
    *(int*)arg = tlsSelf() == before;
    return NULL;
}

int main(void) {
    signal(SIGUSR1, onSignal);
    uintptr_t before = tlsSelf();
    int workerKept = 0;
    pthread_t thread;
    if (pthread_create(&thread, NULL, worker, &workerKept) != 0) return 2;
    pthread_join(thread, NULL);
    raise(SIGUSR1);
    int mainKept = tlsSelf() == before;
    if (!mainKept || !workerKept) {
        fprintf(stderr, "thread-local segments are shared between threads (main %s, worker %s)\n",
                mainKept ? "kept" : "lost", workerKept ? "kept" : "lost");
        return 1;
    }
    puts("thread-local segments: one per thread");
    return 0;
}
