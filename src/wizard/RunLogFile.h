// The run's log as a file an administrator can keep: every line the log shows, time stamp
// included, in UTF-8, beside the database as "<database file>.upgrade-<yyyymmdd-hhmmss>.log"
// with the database file's owner and mode, or in the user's state directory where the
// database's directory is not on this machine or will not take the file.
//
// The file is written as the run goes, each line synced to disk when it is written, so a run
// that dies leaves what happened up to then. Lines logged before the database's place is known
// (the server names the file at step 3) are held and written when the file opens. A run that
// stops before that writes its whole log to the state directory at its end. An existing file
// is never overwritten.
#pragma once

#include <string>
#include <vector>

#include "Clock.h"
#include "Platform.h"

namespace kalto {

// "<file>.upgrade-<yyyymmdd-hhmmss>.log" for a run that started at `start`.
std::string RunLogFileName(const std::string& file, const LocalTime& start);

// Where the log goes when the database's directory cannot take it: `stateHome`/kalto when
// $XDG_STATE_HOME is absolute, else ~/.local/state/kalto; empty without either.
std::string KaltoStateDirectory(const std::string& stateHome, const std::string& home);
// The same from this process's XDG_STATE_HOME and HOME.
std::string UserStateDirectory();

class TRunLogFile {
public:
    explicit TRunLogFile(std::string stateDirectory, const TPlatform& platform = SystemPlatform());
    ~TRunLogFile();
    TRunLogFile(const TRunLogFile&) = delete;
    TRunLogFile& operator=(const TRunLogFile&) = delete;

    // A run that started at `start`; its file is named after the database, and after
    // `nameHint` (the file or alias the operator gave) while the server has not named it.
    // Ends whatever an earlier run left open.
    void Begin(const LocalTime& start, const std::string& nameHint);
    // One log line as the view shows it. Outside a run (before Begin, after Close) ignored.
    void Add(const std::string& line);
    // The database file as the server names it: the file opens beside it, or in the state
    // directory, and takes the lines held so far. Later calls in the same run change nothing.
    void Locate(const std::string& databaseFile);
    // The end of the run: opens the file in the state directory when no place was found, and
    // answers the line that says where the log is (or why it is not). The caller logs that
    // line, so that it is the last one in the file too, then calls Close.
    std::string Settle();
    void Close();

    // The file of the current or last run; empty when none was opened.
    const std::string& Path() const { return path_; }

private:
    enum class TState { Idle, Holding, Writing, Failed };

    // An open file descriptor, closed when it is replaced or goes.
    class TDescriptor {
    public:
        TDescriptor() = default;
        ~TDescriptor() { Reset(); }
        TDescriptor(const TDescriptor&) = delete;
        TDescriptor& operator=(const TDescriptor&) = delete;
        void Reset(int fd = -1);
        int Get() const { return fd_; }

    private:
        int fd_ = -1;
    };

    bool OpenBeside(const std::string& databaseFile);
    bool OpenInStateDirectory(const std::string& name);
    // Opens the file just created for appending; removes it when that fails.
    bool OpenCreated(const std::string& path);
    void Write(const std::string& line);

    std::string stateDirectory_;
    const TPlatform& platform_;
    TState state_ = TState::Idle;
    LocalTime start_;
    std::string nameHint_;
    std::vector<std::string> held_;
    std::string path_;
    TDescriptor file_;
    bool lost_ = false;  // a line could not be written
};

}  // namespace kalto
