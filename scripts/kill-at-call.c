// Runs a program and kills it with SIGKILL as one of its threads is about to make its N-th call of
// one system call, before the call is made: what `strace -f -e inject=CALL:signal=SIGKILL:when=N`
// does, for a fraction of its cost. The kernel stops the program only at those calls (a seccomp
// filter hands them to this process), where a tracer stops it at every call. CALL may name several
// calls, comma-separated; each is counted on its own, per thread, as strace counts.
//
//   kill-at-call CALL[,CALL...] N PROGRAM [ARGUMENT...]
//
// Exits with the program's status, 128 + the signal that ended it (137 when killed here), or 2
// when it could not run it. Built and run by scripts/check-remount, and built for the delivery
// tests (bin/KillAtCall); Linux 5.5 or later, x86-64.
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static const struct {
    const char* name;
    int number;
} calls[] = {
    {"rename", SYS_rename},   {"renameat", SYS_renameat}, {"renameat2", SYS_renameat2}, {"link", SYS_link},
    {"linkat", SYS_linkat},   {"unlink", SYS_unlink},     {"unlinkat", SYS_unlinkat},   {"rmdir", SYS_rmdir},
    {"mkdir", SYS_mkdir},     {"mkdirat", SYS_mkdirat},   {"open", SYS_open},           {"openat", SYS_openat},
    {"creat", SYS_creat},     {"write", SYS_write},       {"fchmod", SYS_fchmod},
};

// The threads seen so far and how many calls of each kind each made.
struct Count {
    __u32 thread;
    int call;
    long calls;
};

enum { mostCalls = sizeof calls / sizeof calls[0] };

static int sendDescriptor(int socket, int fd) {
    char data = 0;
    struct iovec part = {&data, 1};
    char control[CMSG_SPACE(sizeof(int))];
    memset(control, 0, sizeof control);
    struct msghdr message = {.msg_iov = &part, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &fd, sizeof(int));
    return sendmsg(socket, &message, 0) == 1 ? 0 : -1;
}

static int receiveDescriptor(int socket) {
    char data = 0;
    struct iovec part = {&data, 1};
    char control[CMSG_SPACE(sizeof(int))];
    struct msghdr message = {.msg_iov = &part, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
    if (recvmsg(socket, &message, 0) != 1) return -1;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd;
    memcpy(&fd, CMSG_DATA(header), sizeof(int));
    return fd;
}

// In the child: the filter that hands every call of `numbers` to the listener, sent to the parent.
static void filterAndRun(const int* numbers, int count, int socket, char** program) {
    struct sock_filter code[4 + mostCalls + 2];
    int at = 0;
    code[at++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
    code[at++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    code[at++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    code[at++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    // Each match jumps over the matches after it and the ALLOW, to the NOTIFY.
    for (int i = 0; i < count; ++i)
        code[at++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)numbers[i],
                                                  (unsigned char)(count - i), 0);
    code[at++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    code[at++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
    struct sock_fprog filter = {(unsigned short)at, code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(2);
    const int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
    if (listener < 0 || sendDescriptor(socket, listener) != 0) _exit(2);
    close(listener);
    close(socket);
    execvp(program[0], program);
    _exit(2);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: kill-at-call CALL[,CALL...] N PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    int numbers[mostCalls];
    int count = 0;
    for (const char* name = argv[1]; *name;) {
        const size_t length = strcspn(name, ",");
        int number = -1;
        for (size_t i = 0; i < mostCalls; ++i)
            if (strlen(calls[i].name) == length && strncmp(calls[i].name, name, length) == 0) number = calls[i].number;
        for (int i = 0; i < count; ++i)
            if (numbers[i] == number) number = -2; // named twice: counted once
        if (number == -1) {
            fprintf(stderr, "kill-at-call: no call '%.*s'\n", (int)length, name);
            return 2;
        }
        if (number >= 0) numbers[count++] = number;
        name += length;
        if (*name == ',') ++name;
    }
    const long when = strtol(argv[2], NULL, 10);
    if (count == 0 || when < 1) {
        fprintf(stderr, "kill-at-call: no call in '%s' or no count '%s'\n", argv[1], argv[2]);
        return 2;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        close(pair[0]);
        filterAndRun(numbers, count, pair[1], argv + 3);
    }
    close(pair[1]);
    const int listener = receiveDescriptor(pair[0]);
    close(pair[0]);

    struct seccomp_notif_sizes sizes;
    if (listener >= 0 && syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) == 0) {
        struct seccomp_notif* request = calloc(1, sizes.seccomp_notif < sizeof *request ? sizeof *request : sizes.seccomp_notif);
        struct seccomp_notif_resp* response =
            calloc(1, sizes.seccomp_notif_resp < sizeof *response ? sizeof *response : sizes.seccomp_notif_resp);
        struct Count* counts = NULL;
        size_t threads = 0;
        int killed = 0;
        for (;;) {
            struct pollfd wait = {listener, POLLIN, 0};
            // Hung up once no process holds the filter any more: the program and all it started ended.
            if (poll(&wait, 1, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (!(wait.revents & POLLIN)) break;
            memset(request, 0, sizes.seccomp_notif);
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
                if (errno == EINTR || errno == ENOENT) continue;
                break;
            }
            size_t at = 0;
            while (at < threads && (counts[at].thread != request->pid || counts[at].call != request->data.nr))
                ++at;
            if (at == threads) {
                struct Count* grown = realloc(counts, (threads + 1) * sizeof *counts);
                if (!grown) {
                    // Not a kill at the call asked for: said, and told apart by its status.
                    fprintf(stderr, "kill-at-call: out of memory\n");
                    kill(child, SIGKILL);
                    waitpid(child, NULL, 0);
                    return 2;
                }
                counts = grown;
                counts[threads++] = (struct Count){request->pid, request->data.nr, 0};
            }
            // Never answered once killed: each call waits until the kill ends it, unmade.
            if (killed) continue;
            if (++counts[at].calls == when) {
                kill(child, SIGKILL);
                killed = 1;
                continue;
            }
            memset(response, 0, sizes.seccomp_notif_resp);
            response->id = request->id;
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
        }
        free(counts);
        free(request);
        free(response);
    }
    if (listener >= 0) close(listener);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 2;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
