#pragma once
// Simulated programmers for a run without hardware: tavrel200-sim started beside the
// program on pseudo-terminals, and the port list pointed at them.

#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::qtio {

class SimulatorProcess {
public:
    ~SimulatorProcess();
    // Starts `count` boxes next to the running program's executable (or at simulatorPath)
    // and sets TAVREL200_PORTS to their links. False with a reason when it did not start.
    bool Start(int count, const std::string& simulatorPath, std::string& error,
               const std::vector<std::string>& extraArguments = {});

private:
    QTemporaryDir links_;
    std::unique_ptr<QProcess> process_;
};

// Where tavrel200-sim lies relative to a program of this build or installation.
std::string FindSimulator(const std::string& programDirectory);

}  // namespace tavrel::qtio
