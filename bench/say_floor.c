/* The floor under `mirelo-cli say`: the same system calls with no run time, parser or JSON
 * layer. Makes the room directory, creates "{id}.{speaker}.json" exclusively, writes a record,
 * syncs it, and prints the record with a line feed. Usage: say_floor ROOM SPEAKER BODY */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void id_text(char out[37]) {
    unsigned char b[16];
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    if (getrandom(b + 6, 10, 0) != 10) memset(b + 6, 0, 10);
    for (int i = 0; i < 6; ++i) b[i] = (unsigned char)(ms >> (8 * (5 - i)));
    b[6] = (unsigned char)(0x70 | (b[6] & 0x0f));
    b[8] = (unsigned char)(0x80 | (b[8] & 0x3f));
    static const char hex[] = "0123456789abcdef";
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
        out[o++] = hex[b[i] >> 4];
        out[o++] = hex[b[i] & 15];
    }
    out[o] = '\0';
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    if (mkdir(argv[1], 0777) != 0 && errno != EEXIST) return 1;
    char id[37];
    id_text(id);
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.%s.json", argv[1], id, argv[2]);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[64];
    struct tm tm;
    gmtime_r(&now.tv_sec, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    char record[8192];
    int n = snprintf(
        record, sizeof record,
        "{\"version\":1,\"id\":\"%s\",\"speaker\":\"%s\",\"created_at\":\"%s.%09ldZ\",\"body\":\"%s\"}", id,
        argv[2], stamp, now.tv_nsec, argv[3]);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    if (write(fd, record, (size_t)n) != n || fsync(fd) != 0 || close(fd) != 0) return 1;
    record[n] = '\n';
    return write(STDOUT_FILENO, record, (size_t)n + 1) == n + 1 ? 0 : 1;
}
