// The faults a Windows program meets reach it as Windows reports them: an access violation,
// a division by zero, a breakpoint. Where the tests run 32-bit Wine by emulation, this checks
// that the emulation hands Wine the processor's trap numbers.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

DWORD g_code = 0;
void* g_address = nullptr;

LONG CALLBACK Record(EXCEPTION_POINTERS* info) {
  g_code = info->ExceptionRecord->ExceptionCode;
  g_address = info->ExceptionRecord->ExceptionAddress;
  ExitThread(0);  // the faulting thread ends here; nothing after the fault runs
}

DWORD WINAPI WriteThroughNull(void*) {
  *static_cast<volatile int*>(nullptr) = 1;
  return 1;
}

DWORD WINAPI DivideByZero(void*) {
  volatile int zero = 0;
  volatile int one = 1;
  return static_cast<DWORD>(one / zero);
}

DWORD WINAPI Breakpoint(void*) {
  __debugbreak();
  return 1;
}

DWORD RunFaulting(LPTHREAD_START_ROUTINE body) {
  g_code = 0;
  g_address = nullptr;
  void* handler = AddVectoredExceptionHandler(1, Record);
  HANDLE thread = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  RemoveVectoredExceptionHandler(handler);
  return g_code;
}

TEST(CpuFaults, ReachTheProgramAsWindowsReportsThem) {
  EXPECT_EQ(RunFaulting(WriteThroughNull), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(RunFaulting(DivideByZero), static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO));
  EXPECT_EQ(RunFaulting(Breakpoint), static_cast<DWORD>(EXCEPTION_BREAKPOINT));
  // Windows reports a breakpoint at the int3 itself, not after it.
  ASSERT_NE(g_address, nullptr);
  EXPECT_EQ(*static_cast<const unsigned char*>(g_address), 0xCC);
}

}  // namespace
