import sys

import leadvoice

try:
    leadvoice.main()
except leadvoice.RunRefused as refused:
    # Refused at start, before anything was made: the message says it all.
    sys.exit(f"{type(refused).__name__}: {refused}")
