# Kvor Desktop — the two commands that matter are `make run` and `make test`.
SHELL := /bin/bash
.DEFAULT_GOAL := help

.PHONY: help bootstrap build run test bench lint format clean

help:
	@echo "make run     install what is missing, build, start the stand-in server and the shell"
	@echo "make test    install what is missing, build, run every test suite"
	@echo "make build   build client/dist, build/bin/kvor-server and build/bin/kvor"
	@echo "make bench   run the benchmarks (prints figures, never fails)"
	@echo "make lint    clang-format, clang-tidy, ESLint, TypeScript strict, Prettier"
	@echo "make clean   remove build output (keeps var/ and node_modules)"

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@scripts/build

run: build
	@scripts/run

test: build
	@scripts/test

bench: build
	@scripts/bench

lint: bootstrap
	@scripts/lint

format: bootstrap
	@cd client && npx prettier --write . >/dev/null
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build client/dist client/test-results client/node_modules/.tmp
