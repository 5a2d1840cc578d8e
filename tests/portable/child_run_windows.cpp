// The child-process runner of tests/portable/child_run.h on Windows: CreateProcessW with the
// quoted wide command line, three pipes served by threads of their own, an environment block
// made from the runner's with the request's changes.
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/portable/child_run.h"

namespace tesselon::portable {

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring text(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), n);
  return text;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? narrow(text) : "error " + std::to_string(code);
  LocalFree(text);
  return message;
}

// Closes what it holds once.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() { close(); }
  void close() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// A pipe whose end `childEnd` (0 read, 1 write) the child inherits.
bool makePipe(Handle& read, Handle& write, int childEnd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read.h, &write.h, &inherit, 0)) return false;
  return SetHandleInformation(childEnd == 0 ? write.h : read.h, HANDLE_FLAG_INHERIT, 0) != 0;
}

// The runner's environment with the request's changes, as the sorted block of
// "NAME=VALUE\0...\0" that CreateProcessW takes. Names are compared without case, as Windows does.
std::wstring environmentBlock(const ChildRequest& request) {
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) ==
             CSTR_LESS_THAN;
    }
  };
  std::map<std::wstring, std::wstring, NoCase> variables;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with "="
    if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : request.environment) {
    if (value) {
      variables[wide(name)] = wide(*value);
    } else {
      variables.erase(wide(name));
    }
  }
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L'=' + value + L'\0';
  block += L'\0';
  return block;
}

}  // namespace

ChildResult runChild(const ChildRequest& request) {
  ChildResult result;
  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!makePipe(inRead, inWrite, 0) || !makePipe(outRead, outWrite, 1) ||
      !makePipe(errRead, errWrite, 1)) {
    result.failure = "CreatePipe: " + systemMessage(GetLastError());
    return result;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.h;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = errWrite.h;
  const std::wstring program = request.program.wstring();
  std::wstring commandLine = wide(windowsCommandLine(narrow(program), request.arguments));
  std::wstring environment = environmentBlock(request);
  const std::wstring folder = request.workingFolder.wstring();
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    result.failure = narrow(program) + ": " + systemMessage(GetLastError());
    return result;
  }
  result.started = true;
  Handle processHandle{process.hProcess};
  CloseHandle(process.hThread);
  inRead.close();
  outWrite.close();
  errWrite.close();

  const std::string input = request.input.value_or(std::string());
  std::thread feeder([&] {
    for (std::size_t sent = 0; sent < input.size();) {
      DWORD n = 0;
      const DWORD chunk = DWORD(std::min<std::size_t>(input.size() - sent, 1 << 16));
      if (!WriteFile(inWrite.h, input.data() + sent, chunk, &n, nullptr)) break;  // it stopped
      sent += n;
    }
    inWrite.close();
  });
  auto drain = [](HANDLE from, std::string* into) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
  };
  std::thread outReader(drain, outRead.h, &result.out);
  std::thread errReader(drain, errRead.h, &result.err);
  if (WaitForSingleObject(processHandle.h, DWORD(request.hangLimitSeconds) * 1000) !=
      WAIT_OBJECT_0) {
    TerminateProcess(processHandle.h, 259);
    WaitForSingleObject(processHandle.h, INFINITE);
    result.hung = true;
  }
  // The pipes end when the child's last copy of their write ends goes (a grandchild may hold
  // one: the hang limit above does not cover it).
  outReader.join();
  errReader.join();
  // A child that ended without reading all its input took the pipe's only read end with it (the
  // runner closed its own at the start), so the feeder's write has failed and it has ended.
  feeder.join();
  DWORD code = 0;
  GetExitCodeProcess(processHandle.h, &code);
  // Exception codes (0xC0000005 and the like) are how a crash ends a process here.
  result.crashed = !result.hung && (code & 0xF0000000u) == 0xC0000000u;
  result.status = int(code);
  return result;
}

std::filesystem::path ownProgramPath() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  path.resize(n);
  return std::filesystem::path(path);
}

std::string executableName(const std::string& name) { return name + ".exe"; }

}  // namespace tesselon::portable
