# Entry points; the scripts do the work and install what they need.
.PHONY: build veltpack dist demo test
build:
	bash scripts/build.sh
# Only veltpack and the stub, without tests and benchmarks.
veltpack:
	bash scripts/build.sh --tool
# The release archives in dist/ (.deb, .tar.gz, .zip), the .deb checked.
dist:
	bash scripts/dist.sh
demo:
	bash scripts/demo.sh
test:
	bash scripts/test.sh
