// glycin's system call filter, as its sandbox sets it for a loader: the
// calls in its allow-list pass, any other raises SIGSYS, which kills. Made
// as a BPF program in the test itself, so a loader can run under it where
// neither glycin nor libseccomp is.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <vector>

namespace glycin_test {

// glycin 1.2's list, those of its names this machine has.
inline std::vector<long> AllowedSyscalls() {
  return {
      SYS_access,
      SYS_arch_prctl,
      SYS_brk,
      SYS_capget,
      SYS_capset,
      SYS_chdir,
      SYS_clock_getres,
      SYS_clock_gettime,
      SYS_clone,
      SYS_clone3,
      SYS_close,
      SYS_connect,
      SYS_creat,
      SYS_dup,
      SYS_epoll_create,
      SYS_epoll_create1,
      SYS_epoll_ctl,
      SYS_epoll_pwait,
      SYS_epoll_wait,
      SYS_eventfd,
      SYS_eventfd2,
      SYS_execve,
      SYS_exit,
      SYS_faccessat,
      SYS_fadvise64,
      SYS_fchdir,
      SYS_fcntl,
      SYS_fstat,
      SYS_fstatfs,
      SYS_ftruncate,
      SYS_futex,
      SYS_get_mempolicy,
      SYS_getcwd,
      SYS_getdents64,
      SYS_getegid,
      SYS_geteuid,
      SYS_getgid,
      SYS_getpid,
      SYS_getppid,
      SYS_getrandom,
      SYS_gettid,
      SYS_gettimeofday,
      SYS_getuid,
      SYS_ioctl,
      SYS_madvise,
      SYS_membarrier,
      SYS_memfd_create,
      SYS_mmap,
      SYS_mprotect,
      SYS_mremap,
      SYS_munmap,
      SYS_newfstatat,
      SYS_open,
      SYS_openat,
      SYS_pipe,
      SYS_pipe2,
      SYS_pivot_root,
      SYS_poll,
      SYS_ppoll,
      SYS_prctl,
      SYS_pread64,
      SYS_prlimit64,
      SYS_read,
      SYS_readlink,
      SYS_readlinkat,
      SYS_recvfrom,
      SYS_recvmsg,
      SYS_rseq,
      SYS_rt_sigaction,
      SYS_rt_sigprocmask,
      SYS_rt_sigreturn,
      SYS_sched_getaffinity,
      SYS_sched_yield,
      SYS_sendmsg,
      SYS_sendto,
      SYS_set_mempolicy,
      SYS_set_robust_list,
      SYS_set_tid_address,
      SYS_sigaltstack,
      SYS_signalfd4,
      SYS_socket,
      SYS_stat,
      SYS_statfs,
      SYS_statx,
      SYS_sysinfo,
      SYS_timerfd_create,
      SYS_timerfd_settime,
      SYS_tgkill,
      SYS_unshare,
      SYS_wait4,
      SYS_write,
      SYS_writev,
  };
}

// The program: anything but x86-64 is refused, then each allowed number.
inline std::vector<sock_filter> FilterProgram() {
  const std::vector<long> allowed = AllowedSyscalls();
  std::vector<sock_filter> program;
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (const long nr : allowed) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  return program;
}

// Sets the filter on the calling process (after fork, before exec: only
// the two prctl calls, which are safe there).
inline bool ApplyFilter(sock_fprog* pProgram) {
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, pProgram) == 0;
}

}  // namespace glycin_test
