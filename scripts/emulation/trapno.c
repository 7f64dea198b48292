/* Preloaded into 32-bit Wine processes that run under qemu-user. qemu writes -1 as the trap
 * number of every i386 signal frame; Wine's handlers branch on that number, so without this
 * every page fault would become an illegal instruction. We wrap the handlers Wine installs
 * for the fault signals and, when the frame says -1, set the number the CPU would have given,
 * worked out from the signal and its si_code. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <ucontext.h>

#if defined(__i386__)

enum { kTrapDivide = 0, kTrapDebug = 1, kTrapBreakpoint = 3, kTrapOverflow = 4, kTrapInvalidOpcode = 6,
       kTrapProtection = 13, kTrapPageFault = 14, kTrapFpu = 16, kTrapAlignment = 17 };

static struct sigaction saved[_NSIG];

static int Wrapped(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static int TrapFor(int sig, int code) {
  switch (sig) {
    case SIGSEGV: return code == SI_KERNEL ? kTrapProtection : kTrapPageFault;
    case SIGBUS: return code == BUS_ADRALN ? kTrapAlignment : kTrapPageFault;
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? kTrapProtection : kTrapInvalidOpcode;
    case SIGFPE:
      if (code == FPE_INTDIV) return kTrapDivide;
      if (code == FPE_INTOVF) return kTrapOverflow;
      return kTrapFpu;
    case SIGTRAP: return code == TRAP_TRACE ? kTrapDebug : kTrapBreakpoint;
  }
  return -1;
}

static void Fixer(int sig, siginfo_t* info, void* context) {
  ucontext_t* uc = context;
  if (uc && uc->uc_mcontext.gregs[REG_TRAPNO] == -1) {
    uc->uc_mcontext.gregs[REG_TRAPNO] = TrapFor(sig, info ? info->si_code : 0);
  }
  const struct sigaction* real = &saved[sig];
  if (real->sa_flags & SA_SIGINFO) {
    real->sa_sigaction(sig, info, context);
  } else if (real->sa_handler != SIG_IGN && real->sa_handler != SIG_DFL) {
    real->sa_handler(sig);
  }
}

typedef int (*SigactionFn)(int, const struct sigaction*, struct sigaction*);

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  static SigactionFn real;
  if (!real) real = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
  if (sig <= 0 || sig >= _NSIG || !Wrapped(sig)) return real(sig, act, old);

  struct sigaction previous_saved = saved[sig];
  struct sigaction ours;
  const struct sigaction* install = act;
  if (act && act->sa_handler != SIG_IGN && act->sa_handler != SIG_DFL) {
    ours = *act;
    ours.sa_sigaction = Fixer;
    ours.sa_flags |= SA_SIGINFO;
    install = &ours;
  }
  struct sigaction installed_before;
  int result = real(sig, install, &installed_before);
  if (result != 0) return result;
  if (old) {
    /* Callers see the handler they installed, not ours. */
    *old = installed_before.sa_sigaction == Fixer ? previous_saved : installed_before;
  }
  if (act) saved[sig] = *act;
  return 0;
}

#endif
