/* The same-structure floor under `mirelo-cli say`: what say_floor.c does, shaped like
 * mirelo-cli (same_structure.h): the room directory is made on the caller, as opening a local
 * room does; creating the message file's directory, the exclusive create, the write and the
 * printed record are jobs handed one at a time to the pool thread; the file is synced and closed
 * on the caller; worker threads are started first and everything is joined at the end.
 * Usage: say_same_floor ROOM SPEAKER BODY */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "same_structure.h"
#include "say_record.h"

struct PathJob {
    struct Job job;
    const char* path;
    int result;
};

struct WriteJob {
    struct Job job;
    int fd;
    const char* bytes;
    size_t size;
    bool failed;
};

static void make_dir(struct Job* job) {
    struct PathJob* p = (struct PathJob*)job;
    p->result = mkdir(p->path, 0777) == 0 || errno == EEXIST ? 0 : -1;
}

static void create_exclusive(struct Job* job) {
    struct PathJob* p = (struct PathJob*)job;
    p->result = open(p->path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

static void write_all(struct Job* job) {
    struct WriteJob* w = (struct WriteJob*)job;
    for (size_t done = 0; done < w->size;) {
        ssize_t n = write(w->fd, w->bytes + done, w->size - done);
        if (n <= 0) {
            w->failed = true;
            return;
        }
        done += (size_t)n;
    }
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    start_workers();
    if (mkdir(argv[1], 0777) != 0 && errno != EEXIST) return 1;
    char path[k_path_size];
    char record[k_record_size];
    int n = say_record(argv[1], argv[2], argv[3], path, record);
    struct PathJob parent = {.job.run = make_dir, .path = argv[1]};
    on_pool(&parent.job);
    struct PathJob create = {.job.run = create_exclusive, .path = path};
    if (parent.result == 0) on_pool(&create.job);
    if (parent.result != 0 || create.result < 0) return 1;
    struct WriteJob file = {.job.run = write_all, .fd = create.result, .bytes = record, .size = (size_t)n};
    on_pool(&file.job);
    if (file.failed || fsync(create.result) != 0 || close(create.result) != 0) return 1;
    record[n] = '\n';
    struct WriteJob out = {.job.run = write_all, .fd = STDOUT_FILENO, .bytes = record, .size = (size_t)n + 1};
    on_pool(&out.job);
    join_all();
    return out.failed ? 1 : 0;
}
