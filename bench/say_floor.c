/* The floor under `mirelo-cli say`: the same system calls with no run time, parser or JSON
 * layer. Makes the room directory, creates "{id}.{speaker}.json" exclusively, writes a record,
 * syncs it, and prints the record with a line feed. Usage: say_floor ROOM SPEAKER BODY */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "say_record.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    if (mkdir(argv[1], 0777) != 0 && errno != EEXIST) return 1;
    char path[k_path_size];
    char record[k_record_size];
    int n = say_record(argv[1], argv[2], argv[3], path, record);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    if (write(fd, record, (size_t)n) != n || fsync(fd) != 0 || close(fd) != 0) return 1;
    record[n] = '\n';
    return write(STDOUT_FILENO, record, (size_t)n + 1) == n + 1 ? 0 : 1;
}
