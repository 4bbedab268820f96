import sys

import triageflow

try:
    triageflow.main()
except triageflow.RunRefused as refused:
    # Refused at start, before anything was made: the message says it all.
    sys.exit(f"{type(refused).__name__}: {refused}")
