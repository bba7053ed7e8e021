# bash completion for zelkcrypt: commands, each command's options, cipher
# names, passphrase source forms and, for the file commands, file names.
# tests/table_copies_test.cpp holds the cipher names to the library's table.
_zelkcrypt() {
  local cur prev words cword
  # Not split at ':', so that -p file:PATH is one word.
  _init_completion -n : || return

  local commands="enc dec encfile decfile selftest demo help"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      -c | --cipher | --iv | -p | --pass | -j | --jobs) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  case "$prev" in
    -c | --cipher)
      COMPREPLY=($(compgen -W "blowfish des des3 aes" -- "$cur"))
      return ;;
    -p | --pass)
      case "$cur" in
        file:*)
          # Paths, folders with their '/', as readline completes them after
          # the ':' that ends its word; quoted as file names (a blank in one
          # must not split the word).
          local path
          COMPREPLY=()
          while IFS= read -r path; do
            [[ -d $path ]] && path+=/
            COMPREPLY+=("file:$path")
          done < <(compgen -f -- "${cur#file:}")
          compopt -o nospace -o filenames
          __ltrim_colon_completions "$cur" ;;
        env:*) COMPREPLY=($(compgen -e -P env: -- "${cur#env:}")); __ltrim_colon_completions "$cur" ;;
        *) COMPREPLY=($(compgen -W "pass: env: file: fd: stdin" -- "$cur")); compopt -o nospace ;;
      esac
      return ;;
    --iv | -j | --jobs) return ;;
  esac

  local options="-h --help"
  case "$command" in
    "") COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur")); return ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    enc) options+=" -c --cipher --iv -p --pass -j --jobs --escape --empty-passphrase" ;;
    dec) options+=" -c --cipher --iv -p --pass -j --jobs --escape --raw --empty-passphrase" ;;
    encfile | decfile) options+=" -f --force --in-place --no-sync -p --pass --empty-passphrase" ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ "$command" == encfile || "$command" == decfile ]]; then
    _filedir
  fi
} && complete -F _zelkcrypt zelkcrypt
