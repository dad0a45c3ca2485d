"""python3 -m ostrilo render IN... --out DIR: see ostrilo.batch."""
import sys

from .batch import main

if __name__ == "__main__":
    sys.exit(main())
