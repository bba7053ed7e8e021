# fish completion for zelkcrypt: commands, each command's options, cipher
# names, passphrase source forms and, for the file commands, file names.

# The cipher names, as the command takes them.
set -l ciphers blowfish des des3 aes
set -l commands enc dec encfile decfile selftest demo help

# A passphrase source: pass:TEXT, env:VAR, file:PATH, fd:N or stdin.
function __zelkcrypt_source
    set -l token (commandline -ct)
    switch $token
        case 'file:*'
            for path in (__fish_complete_path (string replace -r '^file:' '' -- $token))
                echo file:$path
            end
        case 'env:*'
            for name in (set --names --export)
                echo env:$name
            end
        case '*'
            printf '%s\n' pass: env: file: fd: stdin
    end
end

complete -c zelkcrypt -f
set -l none "not __fish_seen_subcommand_from $commands"
complete -c zelkcrypt -n $none -a enc -d 'encrypt TEXT, or every line of standard input'
complete -c zelkcrypt -n $none -a dec -d 'decrypt such text back'
complete -c zelkcrypt -n $none -a encfile -d 'encrypt file SRC into DST with Blowfish'
complete -c zelkcrypt -n $none -a decfile -d 'decrypt file SRC into DST'
complete -c zelkcrypt -n $none -a selftest -d 'check every cipher and every operation'
complete -c zelkcrypt -n $none -a demo -d 'encrypt and decrypt samples with each cipher'
complete -c zelkcrypt -n $none -a help -d 'show the help, or the help of a command'
complete -c zelkcrypt -n $none -l version -d 'show the version'
complete -c zelkcrypt -s h -l help -d 'show the help'
complete -c zelkcrypt -n '__fish_seen_subcommand_from help' -x -a "$commands"

set -l text '__fish_seen_subcommand_from enc dec'
complete -c zelkcrypt -n $text -s c -l cipher -x -a "$ciphers" -d 'the cipher'
complete -c zelkcrypt -n $text -l iv -x -d 'build the vector from a 32-bit number (blowfish)'
complete -c zelkcrypt -n $text -s j -l jobs -x -d 'threads for the lines of standard input'
complete -c zelkcrypt -n $text -l escape -d 'one text per line, with \\, \n and \r escaped'
complete -c zelkcrypt -n '__fish_seen_subcommand_from dec' -l raw -d 'write decrypted text to a terminal as it is'

set -l pass '__fish_seen_subcommand_from enc dec encfile decfile'
complete -c zelkcrypt -n $pass -s p -l pass -x -a '(__zelkcrypt_source)' -d 'where the passphrase comes from'
complete -c zelkcrypt -n $pass -l empty-passphrase -d 'encrypt even with an empty passphrase'

set -l file '__fish_seen_subcommand_from encfile decfile'
complete -c zelkcrypt -n $file -F
complete -c zelkcrypt -n $file -s f -l force -d 'replace DST if it exists'
complete -c zelkcrypt -n $file -l in-place -d 'write into a DST whose folder takes no new file'
complete -c zelkcrypt -n $file -l no-sync -d 'do not flush DST to the disk before it is reported written'
