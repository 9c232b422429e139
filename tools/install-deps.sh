#!/usr/bin/env bash
# Installs what building and testing the package needs: every package that
# DESCRIPTION imports, links to or suggests, and the packages named after
# the library. It prefers Debian's prebuilt r-cran-* packages and falls back
# to R's own installer (into the project-local library) from the
# repositories R is configured to use: the `repos` option, as set in
# Rprofile.site or ~/.Rprofile.
#
#   bash tools/install-deps.sh LIB [PKG...]
#   bash tools/install-deps.sh --current LIB PKG...
#
# With --current, the named packages are installed into LIB from R's
# repositories, skipping Debian, wherever LIB lacks their current release
# (what users who install from R's repository get); their other
# dependencies come from the libraries that are there already.
set -eu
current=""
if [ "${1:-}" = "--current" ]; then current=1; shift; fi
lib="$1"; shift
pkgs="$*"

# The packages that DESCRIPTION's Imports, LinkingTo and Suggests name,
# without R's base packages.
description_pkgs() {
    Rscript --vanilla -e "
      fields <- read.dcf('DESCRIPTION', c('Imports', 'LinkingTo', 'Suggests'))
      names <- trimws(sub('[(].*', '', unlist(strsplit(fields[!is.na(fields)], ','))))
      base <- rownames(installed.packages(priority = 'base'))
      cat(setdiff(names[nzchar(names)], base), sep = ' ')"
}

missing_r_pkgs() {
    Rscript --vanilla -e "
      .libPaths(c('$lib', .libPaths()))
      want <- strsplit('$pkgs', ' ')[[1]]
      have <- rownames(installed.packages())
      cat(setdiff(want, have), sep = '\n')"
}

# Installs the packages from R's repositories into LIB; with --current only
# those whose release there is newer than the one in LIB (or missing).
install_from_repository() {
    # Not --vanilla: the site and user profiles are where `repos` is set.
    Rscript --no-save -e "
      repos <- getOption('repos')
      want <- strsplit('$(echo $*)', ' ')[[1]]
      if (length(repos) == 0 || all(is.na(repos) | repos == '' | repos == '@CRAN@')) {
        message('No package repository is configured: set options(repos = ...) in ',
                'Rprofile.site or ~/.Rprofile, or install these packages by hand: ',
                paste(want, collapse = ' '))
        quit(status = 1)
      }
      if ('$current' == '1') {
        available <- available.packages(repos = repos)
        have <- installed.packages(lib.loc = '$lib')
        gone <- setdiff(want, rownames(available))
        if (length(gone) > 0) stop('not in the repositories: ', paste(gone, collapse = ' '))
        outdated <- vapply(want, function(p) {
          !p %in% rownames(have) ||
            package_version(have[p, 'Version']) < package_version(available[p, 'Version'])
        }, NA)
        want <- want[outdated]
        if (length(want) == 0) quit(status = 0)
        message('installing the current releases: ', paste(want, collapse = ' '))
      }
      .libPaths(c('$lib', .libPaths()))
      install.packages(want, lib = '$lib', repos = repos, quiet = TRUE)
      broken <- want[!vapply(want, function(p) {
        p %in% rownames(installed.packages(lib.loc = '$lib'))
      }, NA)]
      if (length(broken) > 0) stop('could not install: ', paste(broken, collapse = ' '))"
}

if ! command -v Rscript >/dev/null 2>&1 || ! [ -e "$(R RHOME 2>/dev/null)/include/R.h" -o -e /usr/share/R/include/R.h ]; then
    if command -v apt-get >/dev/null 2>&1; then
        echo "installing R's development files from Debian"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq r-base-dev >/dev/null
    fi
fi

if [ -n "$current" ]; then
    mkdir -p "$lib"
    install_from_repository $pkgs
    exit 0
fi

pkgs="$(description_pkgs) $pkgs"
missing=$(missing_r_pkgs)
[ -z "$missing" ] && exit 0

if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
    debs=""
    apt_updated=""
    for p in $missing; do
        deb="r-cran-$(echo "$p" | tr 'A-Z' 'a-z')"
        if [ -z "$apt_updated" ]; then apt-get update -qq || true; apt_updated=1; fi
        if apt-cache show "$deb" >/dev/null 2>&1; then debs="$debs $deb"; fi
    done
    if [ -n "$debs" ]; then
        echo "installing from Debian:$debs"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $debs >/dev/null
    fi
    missing=$(missing_r_pkgs)
fi

if [ -n "$missing" ]; then
    echo "installing with install.packages(): $missing"
    install_from_repository $missing
fi
