/* The same-structure floor under `mirelo-cli hear`: what hear_floor.c does, shaped like
 * mirelo-cli (same_structure.h): the listing, each file's open/fstat/read/close and the write of
 * the output are jobs handed one at a time to the pool thread; worker threads are started
 * first and everything is joined at the end. Usage: hear_same_floor ROOM */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "same_structure.h"

/* Same shape as in hear_floor.c, but name points into the listing's names array rather than at its
   own copy. */
struct Entry {
    char* name;
    char* text;
    size_t size;
};

/* The listing job. The Job comes first so that the Job* handed to run can be cast back to the
   whole struct. room is the input; dir_fd, names and count are filled by list_room. */
struct ListJob {
    struct Job job;
    const char* room;
    int dir_fd;
    char** names;
    size_t count;
};

/* One file read on the pool thread; size stays -1 when the file could not be opened, stat'ed or
   read. */
struct ReadJob {
    struct Job job;
    int dir_fd;
    const char* name;
    char* text;
    ssize_t size;
};

/* Writes the joined output to standard output; failed is set on an error or a zero-byte write. */
struct WriteJob {
    struct Job job;
    const char* bytes;
    size_t size;
    bool failed;
};

/* When opendir fails, names stays NULL, count stays 0 and dir_fd keeps the -1 set by main, so main
   then reads nothing. */
static void list_room(struct Job* job) {
    struct ListJob* list = (struct ListJob*)job;
    DIR* dir = opendir(list->room);
    if (dir == NULL) return;
    size_t capacity = 1024;
    list->names = malloc(capacity * sizeof *list->names);
    for (struct dirent* d; (d = readdir(dir)) != NULL;) {
        size_t len = strlen(d->d_name);
        if (len < 5 || strcmp(d->d_name + len - 5, ".json") != 0) continue;
        if (list->count == capacity)
            list->names = realloc(list->names, (capacity *= 2) * sizeof *list->names);
        list->names[list->count++] = strdup(d->d_name);
    }
    /* The directory descriptor is duplicated before closedir so that the later read jobs can still
       openat relative to it. */
    list->dir_fd = dup(dirfd(dir));
    closedir(dir);
}

static void read_file(struct Job* job) {
    struct ReadJob* read_job = (struct ReadJob*)job;
    /* Preset to -1 so that the early return on a failed open reads as a failure in main. */
    read_job->size = -1;
    int fd = openat(read_job->dir_fd, read_job->name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        read_job->text = malloc((size_t)st.st_size + 1);
        /* The allocation leaves one spare byte for main's line feed; read's result goes straight
           into size, so a failed read (-1) also makes main skip the file. */
        read_job->size = read(fd, read_job->text, (size_t)st.st_size);
    }
    close(fd);
}

static void write_out(struct Job* job) {
    struct WriteJob* out = (struct WriteJob*)job;
    for (size_t done = 0; done < out->size;) {
        ssize_t n = write(STDOUT_FILENO, out->bytes + done, out->size - done);
        if (n <= 0) {
            out->failed = true;
            return;
        }
        done += (size_t)n;
    }
}

static int by_name(const void* a, const void* b) {
    return strcmp(((const struct Entry*)a)->name, ((const struct Entry*)b)->name);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    start_workers();
    struct ListJob list = {.job.run = list_room, .room = argv[1], .dir_fd = -1};
    on_pool(&list.job);
    /* One extra slot keeps the request above zero bytes when the room has no message files. */
    struct Entry* entries = malloc((list.count + 1) * sizeof *entries);
    size_t count = 0, total = 0;
    for (size_t i = 0; i < list.count; ++i) {
        /* The job lives in this loop's stack frame; on_pool spins until it is done, so the pool
           thread never uses it after the iteration ends. */
        struct ReadJob read_job = {.job.run = read_file, .dir_fd = list.dir_fd, .name = list.names[i]};
        on_pool(&read_job.job);
        if (read_job.size < 0) continue;
        /* Uses the spare byte read_file allocated past the file's bytes. */
        read_job.text[read_job.size] = '\n';
        entries[count++] = (struct Entry){list.names[i], read_job.text, (size_t)read_job.size + 1};
        total += (size_t)read_job.size + 1;
    }
    /* Sorting after the reads puts the output in name order whatever order readdir gave. */
    qsort(entries, count, sizeof *entries, by_name);
    char* bytes = malloc(total + 1);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        memcpy(bytes + at, entries[i].text, entries[i].size);
        at += entries[i].size;
    }
    struct WriteJob out = {.job.run = write_out, .bytes = bytes, .size = total};
    /* With nothing read there is no write job, and out.failed stays false so the run ends with 0. */
    if (total > 0) on_pool(&out.job);
    /* join_all stops the pool thread and releases the waiting workers before the status is taken
       from out.failed. */
    join_all();
    return out.failed ? 1 : 0;
}
