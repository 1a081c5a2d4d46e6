#pragma once
// A shared library loaded at run time (dlopen) by the program that needs it: a program that
// never does loads neither it nor the libraries under it, and runs where it is missing.
// Its functions make a table whose members are named as the functions, listed once:
//
//   #define SOME_FUNCTIONS(F) F(some_open) F(some_close)
//   struct SomeLibrary {
//     TUNELO_FUNCTION_TABLE(SOME_FUNCTIONS)
//   };
//   const SomeLibrary some = LoadFunctions<SomeLibrary>("libsome.so.1");
//   if (some.problem.empty()) some.some_open(...);

#include <string>

namespace tunelo::devices {

// Kept loaded to the end of the process: its threads may outlive any owner of ours.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* file);

  // The library's function `name` (null where it is missing, and Problem() says so).
  template <typename Function>
  void Find(const char* name, Function* function) {
    *function = reinterpret_cast<Function>(Symbol(name));
  }
  // Why the library or one of its functions could not be had; empty when all were.
  const std::string& Problem() const { return problem_; }

 private:
  void* Symbol(const char* name);

  std::string file_;
  void* handle_ = nullptr;
  std::string problem_;
};

template <typename Table>
Table LoadFunctions(const char* file) {
  Table table;
  LoadedLibrary library(file);
  table.FindAll(library);
  table.problem = library.Problem();
  return table;
}

}  // namespace tunelo::devices

// The members of a table of functions from the list LIST(F), which applies F to each name.
#define TUNELO_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define TUNELO_FIND_FUNCTION(name) library.Find(#name, &name);
#define TUNELO_FUNCTION_TABLE(LIST)                              \
  std::string problem; /* empty once every function was found */ \
  LIST(TUNELO_FUNCTION_MEMBER)                                   \
  void FindAll(::tunelo::devices::LoadedLibrary& library) {      \
    LIST(TUNELO_FIND_FUNCTION)                                   \
  }
