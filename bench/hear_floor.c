/* The floor under `mirelo-cli hear`: list the room, read every message file whole, sort by
 * name (id order) and print each with a line feed; no JSON checks, no run time.
 * Usage: hear_floor ROOM */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* One message file held whole: its directory name, which is the sort key, and its bytes with a
   line feed appended, where size counts that line feed. */
struct Entry {
    char* name;
    char* text;
    size_t size;
};

/* qsort comparator that orders entries by a byte-wise strcmp of their names. */
static int by_name(const void* a, const void* b) {
    return strcmp(((const struct Entry*)a)->name, ((const struct Entry*)b)->name);
}

int main(int argc, char** argv) {
    /* Exactly one argument, the room, is accepted; any other count gives status 2. */
    if (argc != 2) return 2;
    DIR* dir = opendir(argv[1]);
    /* A room that cannot be opened prints nothing and still ends with status 0. */
    if (dir == NULL) return 0;
    size_t count = 0, capacity = 1024;
    struct Entry* entries = malloc(capacity * sizeof *entries);
    for (struct dirent* d; (d = readdir(dir)) != NULL;) {
        size_t len = strlen(d->d_name);
        /* Names shorter than five bytes cannot end in ".json" and are skipped before the suffix
           compare would start before the name. */
        if (len < 5 || strcmp(d->d_name + len - 5, ".json") != 0) continue;
        int fd = openat(dirfd(dir), d->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) != 0) return 1;
        /* One byte more than the file holds, for the line feed stored at text[got]. */
        char* text = malloc((size_t)st.st_size + 1);
        ssize_t got = read(fd, text, (size_t)st.st_size);
        close(fd);
        /* A read that returns fewer bytes than fstat reported ends the run with status 1 instead
           of printing part of a file. */
        if (got != st.st_size) return 1;
        text[got] = '\n';
        /* Capacity doubles whenever it fills, 1024 to 2048 to 4096. */
        if (count == capacity) entries = realloc(entries, (capacity *= 2) * sizeof *entries);
        entries[count++] = (struct Entry){strdup(d->d_name), text, (size_t)got + 1};
    }
    closedir(dir);
    qsort(entries, count, sizeof *entries, by_name);
    size_t total = 0;
    /* The total counts each appended line feed: files of 10 and 20 bytes give 32. */
    for (size_t i = 0; i < count; ++i) total += entries[i].size;
    char* out = malloc(total + 1);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        memcpy(out + at, entries[i].text, entries[i].size);
        at += entries[i].size;
    }
    /* write may take fewer bytes than asked, so it loops until all are out; an error or a
       zero-byte write gives status 1. */
    for (size_t done = 0; done < total;) {
        ssize_t n = write(STDOUT_FILENO, out + done, total - done);
        if (n <= 0) return 1;
        done += (size_t)n;
    }
    return 0;
}
