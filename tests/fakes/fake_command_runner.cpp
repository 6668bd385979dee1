#include "fakes/fake_command_runner.hpp"

namespace kelvarin::testing {

FakeCommandRunner& FakeCommandRunner::On(const std::string& name, CommandResult result, Error err) {
  answers_[name].push_back({std::move(result), std::move(err)});
  return *this;
}

FakeCommandRunner& FakeCommandRunner::On(const std::string& name, std::int64_t exitCode,
                                         std::string out, std::string errText) {
  return On(name, CommandResult{std::move(out), std::move(errText), exitCode});
}

Result<CommandResult> FakeCommandRunner::Run(const Context&, const std::string& name,
                                             const std::vector<std::string>& args) const {
  calls.push_back({name, args});
  if (journal != nullptr) {
    std::string line = "run " + name;
    for (const auto& arg : args) line += " " + arg;
    journal->push_back(std::move(line));
  }
  auto it = answers_.find(name);
  if (it == answers_.end() || it->second.empty()) {
    return Error::New("fake: no answer for " + name);
  }
  Answer answer = it->second.front();
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  if (answer.err) return answer.err;
  return answer.result;
}

}  // namespace kelvarin::testing
