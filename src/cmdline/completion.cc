/*
 * Prints the shell scripts that connect a shell to this program's completion, and answers the
 * queries those scripts send. Each script runs the program with __complete, the words before the
 * cursor and the partial word, then reads back one candidate per line and a last line made of ":"
 * and a number. answerCompletion writes that form once completeLine has found the command, set the
 * flags typed so far and chosen a source of candidates. The scripts test the bits of that number
 * by literal value, so the Directive constants and the scripts must change together.
 */
#include <algorithm>
#include <ostream>

#include "cmdline/builtins.h"
#include "cmdline/command.h"

namespace velmora::cmdline {
namespace {

// Scripts use @PROG@ for the program name and @ID@ for a shell identifier made of it.
constexpr const char* kBashScript = R"SCRIPT(# bash completion for @PROG@
# Load it in this shell with:  source <(@PROG@ completion bash)

__@ID@_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]} prefix="" prog=${COMP_WORDS[0]}
    local -a words=() lines=()
    local i word candidate
    # Bash splits "--flag=value" at "="; the program wants the word whole again.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((${#words[@]} > 0)) && [[ $word == "=" || ${COMP_WORDS[i-1]} == "=" ]]; then
            words[${#words[@]}-1]+=$word
        else
            words+=("$word")
        fi
    done
    if [[ $cur == "=" ]]; then
        prefix="="
        cur=""
    fi
    [[ $prog == "~/"* ]] && prog=$HOME/${prog:2}

    mapfile -t lines < <("$prog" __complete "${words[@]}" 2>/dev/null)
    local count=${#lines[@]}
    ((count > 0)) || return 0
    local directive=${lines[count-1]#:}
    [[ ${lines[count-1]} == :* && $directive =~ ^[0-9]+$ ]] || return 0
    unset "lines[count-1]"
    COMPREPLY=()

    if ((directive & 1)); then
        compopt +o default 2>/dev/null
        return 0
    fi
    ((directive & 2)) && compopt -o nospace 2>/dev/null
    ((directive & 32)) && compopt -o nosort 2>/dev/null
    if ((directive & 8)); then
        local file ext
        while IFS= read -r file; do
            for ext in "${lines[@]}"; do
                if [[ -d $file || $file == *."$ext" ]]; then
                    COMPREPLY+=("$file")
                    break
                fi
            done
        done < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
        return 0
    fi
    if ((directive & 16)); then
        if ((${#lines[@]} > 0)); then
            mapfile -t COMPREPLY < <(cd -- "${lines[0]}" 2>/dev/null && compgen -d -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        compopt -o filenames 2>/dev/null
        return 0
    fi
    for candidate in "${lines[@]}"; do
        # bash shows no descriptions: the one after a tab is dropped.
        candidate=${candidate%%$'\t'*}
        [[ $candidate == "$cur"* ]] && COMPREPLY+=("$prefix$candidate")
    done
    ((directive & 4)) && compopt +o default 2>/dev/null
    if ((${#COMPREPLY[@]} == 1)); then
        printf -v 'COMPREPLY[0]' '%q' "${COMPREPLY[0]}"
    fi
    return 0
}

complete -o default -F __@ID@_complete @PROG@
)SCRIPT";

// Words after the cursor are not sent, and shell quoting is stripped with (Q) first, so the
// program sees the text as it would when run. For "--out=js" the program answers with bare values,
// and -P puts "--out=" back in front. Bit 32 picks -V, a group zsh leaves unsorted, over the
// sorted -J. The test at the end tells two ways of loading apart: autoloaded from $fpath, the file
// body is the function and completes at once; sourced, it only registers the function.
constexpr const char* kZshScript = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
# Load it in this shell with:  source <(@PROG@ completion zsh)
# or save it as _@PROG@ in a directory of $fpath.

_@ID@() {
    local partial=${(Q)words[CURRENT]} prefix=""
    local -a args lines opts globs values shown
    local ext line
    local -i directive described=0
    args=("${(@Q)words[2,CURRENT-1]}")
    [[ $partial == -*=* ]] && prefix="${partial%%=*}="

    lines=("${(@f)$("${(Q)words[1]}" __complete "${args[@]}" "$partial" 2>/dev/null)}")
    (( ${#lines} > 0 )) || return 1
    [[ ${lines[-1]} == :<-> ]] || return 1
    directive=${lines[-1]#:}
    lines=("${(@)lines[1,-2]}")

    (( directive & 1 )) && return 1
    if (( directive & 8 )); then
        for ext in "${lines[@]}"; do globs+=("*.${ext}"); done
        _files -g "(${(j:|:)globs})"
        return
    fi
    if (( directive & 16 )); then
        if (( ${#lines} > 0 )); then _files -/ -W "${lines[1]}"; else _files -/; fi
        return
    fi
    if (( ${#lines} == 0 )); then
        (( directive & 4 )) && return 1
        _files
        return
    fi
    # A candidate may carry a description after a tab, listed beside it.
    for line in "${lines[@]}"; do
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            shown+=("${values[-1]}  -- ${line#*$'\t'}")
            described=1
        else
            shown+=("${values[-1]}")
        fi
    done
    (( directive & 2 )) && opts+=(-S '')
    if (( directive & 32 )); then opts+=(-V @ID@); else opts+=(-J @ID@); fi
    [[ -n $prefix ]] && opts+=(-P "$prefix")
    (( described )) && opts+=(-l -d shown)
    compadd "${opts[@]}" -- "${values[@]}"
}

if [[ ${funcstack[1]} == _@ID@ ]]; then
    _@ID@ "$@"
else
    compdef _@ID@ @PROG@
fi
)SCRIPT";

// The -n condition does the work: the prepare function fills a global list, which -a then expands.
// Its exit status decides about file names: true lets -f suppress them, false leaves fish to its
// own file completion. So the error bit returns true with an empty list, which offers nothing,
// while bits 8 and 16 return false. The list is reset on entry, or an early return would leave the
// candidates of the previous query. Since -k keeps the given order, sorting has to happen before
// the list is filled.
constexpr const char* kFishScript = R"SCRIPT(# fish completion for @PROG@
# Load it in this shell with:  @PROG@ completion fish | source
# or save it as ~/.config/fish/completions/@PROG@.fish

# Asks the program for candidates; true when they replace file names.
function __@ID@_prepare
    set -g __@ID@_results
    set -l words (commandline -opc)
    set -l program $words[1]
    set -e words[1]
    set -l partial (commandline -ct)
    set -l lines ($program __complete $words "$partial" 2>/dev/null)
    test (count $lines) -gt 0; or return 1
    string match -qr '^:[0-9]+$' -- $lines[-1]; or return 1
    set -l directive (string sub -s 2 -- $lines[-1])
    set -e lines[-1]
    if test (math "bitand($directive, 1)") -ne 0
        return 0
    end
    if test (math "bitand($directive, 8)") -ne 0; or test (math "bitand($directive, 16)") -ne 0
        return 1
    end
    if test (count $lines) -eq 0
        test (math "bitand($directive, 4)") -ne 0
        return
    end
    # The completion below keeps this order; sorted here unless the program asks to keep its own.
    if test (math "bitand($directive, 32)") -eq 0; and builtin -q path
        set lines (path sort -- $lines)
    end
    # A description after a tab is fish's own candidate form.
    set -l prefix (string match -r -- '^-[^=]*=' "$partial")
    for line in $lines
        set -a __@ID@_results "$prefix$line"
    end
    return 0
end

complete -c @PROG@ -e
complete -c @PROG@ -n __@ID@_prepare -f -k -a '$__@ID@_results'
)SCRIPT";

// Elements at or after the cursor are left out, and so is the word being completed, which goes
// last as the partial word. For "--out=js" the prefix "--out=" is put back before each candidate
// is compared, ignoring case, with the whole word typed. Text with blanks or characters special to
// PowerShell is inserted in single quotes with inner ones doubled, while the list shows it
// unquoted.
constexpr const char* kPowerShellScript = R"SCRIPT(# powershell completion for @PROG@
# Load it in this shell with:  @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = $CommandAst.CommandElements
    $program = $elements[0].Extent.Text
    $words = @()
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element.Extent.StartOffset -ge $CursorPosition) { break }
        if ($WordToComplete -ne '' -and $element.Extent.EndOffset -ge $CursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    $partial = $WordToComplete
    # Before 7.3 PowerShell drops an empty argument to a program unless it is written "".
    if ($partial -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $partial = '""' }

    $lines = @(& $program __complete @words $partial 2>$null)
    if ($lines.Count -eq 0 -or $lines[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    if ($directive -band 1) { return '' }
    $candidates = @()
    if ($lines.Count -gt 1) { $candidates = $lines[0..($lines.Count - 2)] }
    if ($candidates.Count -eq 0) {
        # An empty answer keeps PowerShell from offering file names; none lets it.
        if ($directive -band 4) { return '' }
        return
    }

    $prefix = ''
    if ($WordToComplete -match '^(-[^=]*=)') { $prefix = $Matches[1] }
    $results = @(foreach ($line in $candidates) {
        # A description after a tab becomes the candidate's tool tip.
        $candidate, $description = $line -split "`t", 2
        $text = $prefix + $candidate
        if ($text.StartsWith($WordToComplete, [System.StringComparison]::OrdinalIgnoreCase)) {
            $insert = $text
            if ($insert -match '[\s''"`$(){}<>|&;,@#]') { $insert = "'" + $insert.Replace("'", "''") + "'" }
            $tip = $text
            if ($description) { $tip = $description }
            [System.Management.Automation.CompletionResult]::new($insert, $text, 'ParameterValue', $tip)
        }
    })
    if (-not ($directive -band 32)) { $results = @($results | Sort-Object -Property ListItemText) }
    $results
}
)SCRIPT";

// One supported shell. The name becomes the sub-command's name; script and loading are templates
// that must pass through fillIn before anyone sees them. The handler keeps the bare script
// pointer, so it has to point to storage that outlives the command, as string literals do.
struct Shell {
  const char* name;
  const char* script;
  const char* loading;
};

// newCompletionCommand adds one sub-command per row, in this order.
constexpr Shell kShells[] = {
    {"bash", kBashScript,
     "To load completions in your current shell session:\n\n  source <(@PROG@ completion bash)\n\n"
     "To load completions for every new session, add that line to ~/.bashrc."},
    {"zsh", kZshScript,
     "Shell completion must be enabled in zsh (autoload -U compinit; compinit).\n\n"
     "To load completions in your current shell session:\n\n  source <(@PROG@ completion zsh)\n\n"
     "To load completions for every new session, save the output as _@PROG@ in a directory of $fpath."},
    {"fish", kFishScript,
     "To load completions in your current shell session:\n\n  @PROG@ completion fish | source\n\n"
     "To load completions for every new session:\n\n"
     "  @PROG@ completion fish > ~/.config/fish/completions/@PROG@.fish"},
    {"powershell", kPowerShellScript,
     "To load completions in your current shell session:\n\n"
     "  @PROG@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new session, add the output to your PowerShell profile."},
};

// The search resumes behind the inserted text, so a replacement that itself contains from is not
// expanded again. from must not be empty: an empty pattern matches at every position and the loop
// would not end.
std::string replaceAll(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Fills both placeholders. For the program "my-tool", @PROG@ becomes "my-tool" and @ID@ becomes
// "my_tool", because a hyphen is not valid in every shell name built from it. The scripts put an
// underscore before the identifier in function and variable names, so a leading digit does no
// harm.
std::string fillIn(const char* text, const std::string& program) {
  std::string id = program;
  for (char& c : id) {
    // Plain ASCII ranges keep the result independent of the locale; each byte of a multi-byte
    // character turns into its own underscore.
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) c = '_';
  }
  return replaceAll(replaceAll(text, "@PROG@", program), "@ID@", id);
}

// Names the set bits for the diagnostic line: kNoSpace and kNoFileComp together give "NoSpace,
// NoFileComp". Bits missing from the table are passed over, and a value with no listed bit reads
// "Default".
std::string describeDirective(int directive) {
  constexpr std::pair<int, const char*> kNames[] = {
      {Directive::kError, "Error"},           {Directive::kNoSpace, "NoSpace"},
      {Directive::kNoFileComp, "NoFileComp"}, {Directive::kFilterFileExt, "FilterFileExt"},
      {Directive::kFilterDirs, "FilterDirs"}, {Directive::kKeepOrder, "KeepOrder"},
  };
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if ((directive & bit) != 0) names += (names.empty() ? "" : ", ") + std::string(name);
  }
  return names.empty() ? "Default" : names;
}

// Relies on completeLine having parsed the earlier words already, since changed() is what marks a
// flag as given. A partial "-" matches both "--output" and "-o", while "--" matches long names
// only.
std::vector<std::string> flagNames(const std::vector<Flag*>& flags, const std::string& partial) {
  std::vector<std::string> names;
  for (const Flag* flag : flags) {
    // A flag already given is offered again only when it may repeat.
    if (flag->changed() && flag->typeName() != "stringArray") continue;
    const std::string longName = "--" + flag->name();
    if (longName.starts_with(partial)) names.push_back(longName);
    const std::string shortName = "-" + flag->shorthand();
    if (!flag->shorthand().empty() && shortName.starts_with(partial)) names.push_back(shortName);
  }
  return names;
}

// Candidates come from the first case that fits: the value of a flag, flag names, sub-command
// names, then positional arguments. typed holds the words before the partial one. An unknown
// command or a malformed flag among them throws, which answerCompletion turns into an error
// directive.
CompletionResult completeLine(Command& root, const std::vector<std::string>& typed, std::string partial) {
  Command::Found found = root.find(typed);
  Command& command = *found.command;
  std::vector<std::string>& words = found.words;
  const std::vector<Flag*> flags = command.visibleFlags();
  // After "--" no word is a flag, so even a partial word starting with "-" is completed as a
  // positional argument.
  const bool flagsEnded = std::find(words.begin(), words.end(), "--") != words.end();

  Flag* valueFlag = nullptr;
  // Flag and value share one word here: "--output=js" selects the flag output and cuts partial
  // down to "js". Completion functions thus see the same partial value as in the two-word form.
  if (!flagsEnded && partial.starts_with("-") && partial.find('=') != std::string::npos) {
    valueFlag = flagForWord(flags, partial);
    // A bool flag gets no value completion. partial then keeps its "=", no flag name starts with
    // such text, and the answer below is empty without file names.
    if (valueFlag != nullptr && valueFlag->isBool()) valueFlag = nullptr;
    if (valueFlag != nullptr) partial.erase(0, partial.find('=') + 1);
  } else if (!flagsEnded && !words.empty() && takesNextWord(flags, words.back())) {
    valueFlag = flagForWord(flags, words.back());
    // The flag still waits for the value being typed; left in words, it would make parseFlags fail
    // with "flag needs an argument".
    words.pop_back();
  }
  // Flags typed so far are set, so that completion functions can read them.
  const std::vector<std::string> args = parseFlags(flags, words);

  if (valueFlag != nullptr) {
    // With no completion installed the value may well be a path, so the shell's own file
    // completion stays on.
    if (!valueFlag->completion()) return {{}, Directive::kDefault};
    return valueFlag->completion()(command, args, partial);
  }
  if (!flagsEnded && partial.starts_with("-")) return {flagNames(flags, partial), Directive::kNoFileComp};
  // Sub-command names are offered only while no positional argument has been typed; after that the
  // group's own argument completion, if it has one, takes over.
  const bool group = !command.commands().empty();
  if (group && args.empty()) {
    std::vector<std::string> names;
    for (const Command* child : command.commands()) {
      if (!child->hidden() && child->name().starts_with(partial)) names.push_back(child->name());
    }
    return {names, Directive::kNoFileComp};
  }
  if (command.argsCompletion()) return command.argsCompletion()(command, args, partial);
  // File names make sense as arguments of a leaf command, but not where a sub-command is expected.
  return {{}, group ? Directive::kNoFileComp : Directive::kDefault};
}

}  // namespace

// The returned command has no handler of its own, so running it without a shell name prints its
// help. The caller owns the result and adds it to the tree.
std::unique_ptr<Command> newCompletionCommand(const std::string& program) {
  auto completion = std::make_unique<Command>("completion");
  completion->setShortHelp("Generate the autocompletion script for a shell");
  completion->setLongHelp("Generate the autocompletion script for " + program +
                          " for a shell.\nSee each sub-command's help for how to use the script.");
  for (const Shell& shell : kShells) {
    auto command = std::make_unique<Command>(shell.name);
    command->setShortHelp(std::string("Generate the autocompletion script for ") + shell.name);
    command->setLongHelp(std::string("Generate the autocompletion script for ") + shell.name + ".\n\n" +
                         fillIn(shell.loading, program));
    command->setExactArgs(0);
    // The program name is read from the root when the script is printed, whereas the help texts
    // above are fixed with the name passed in at construction.
    command->setHandler([script = shell.script](Command& cmd, const std::vector<std::string>&) {
      cmd.out() << fillIn(script, cmd.root().name());
    });
    completion->addCommand(std::move(command));
  }
  return completion;
}

// The last word is the one under the cursor, and it is empty when the cursor follows a blank.
// Without that empty word the previous, finished word would be taken for the partial one.
void answerCompletion(Command& root, const std::vector<std::string>& words) {
  std::vector<std::string> typed = words;
  std::string partial;
  if (!typed.empty()) {
    partial = std::move(typed.back());
    typed.pop_back();
  }
  // Starting from the error directive means a throw still leaves a valid answer: no candidates and
  // a closing directive line.
  CompletionResult result{{}, Directive::kError};
  try {
    result = completeLine(root, typed, partial);
  } catch (const support::Error& e) {
    root.err() << "Completion failed: " << e.message() << "\n";
  }
  std::ostream& out = root.out();
  // One candidate per line: anything after a line break would read as another.
  for (const std::string& candidate : result.first) out << candidate.substr(0, candidate.find('\n')) << "\n";
  // This has to be the last line on out: the scripts take the final line as the directive and drop
  // the whole answer when it does not fit.
  out << ":" << result.second << "\n";
  // Goes to err, which the scripts discard, so it shows only when the query is run by hand.
  root.err() << "Completion ended with directive: " << describeDirective(result.second) << "\n";
}

}  // namespace velmora::cmdline
