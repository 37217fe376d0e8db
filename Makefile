# Entry points; the scripts do the work and install what they need.
.PHONY: build demo test
build:
	bash scripts/build.sh
demo:
	bash scripts/demo.sh
test:
	bash scripts/test.sh
