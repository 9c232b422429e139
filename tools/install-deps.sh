#!/usr/bin/env bash
# Installs what building and testing the package needs, preferring Debian's
# prebuilt r-cran-* packages and falling back to R's own installer (into the
# project-local library) from the repositories R is configured to use: the
# `repos` option, as set in Rprofile.site or ~/.Rprofile.
set -eu
lib="$1"; shift
pkgs="$*"

missing_r_pkgs() {
    Rscript --vanilla -e "
      .libPaths(c('$lib', .libPaths()))
      want <- strsplit('$pkgs', ' ')[[1]]
      have <- rownames(installed.packages())
      cat(setdiff(want, have), sep = '\n')"
}

if ! command -v Rscript >/dev/null 2>&1 || ! [ -e "$(R RHOME 2>/dev/null)/include/R.h" -o -e /usr/share/R/include/R.h ]; then
    if command -v apt-get >/dev/null 2>&1; then
        echo "installing R's development files from Debian"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq r-base-dev >/dev/null
    fi
fi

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
    # Not --vanilla: the site and user profiles are where `repos` is set.
    Rscript --no-save -e "
      repos <- getOption('repos')
      if (length(repos) == 0 || all(is.na(repos) | repos == '' | repos == '@CRAN@')) {
        message('No package repository is configured: set options(repos = ...) in ',
                'Rprofile.site or ~/.Rprofile, or install these packages by hand: ',
                '$(echo $missing)')
        quit(status = 1)
      }
      install.packages(strsplit('$(echo $missing)', ' ')[[1]], lib = '$lib', repos = repos)"
fi
