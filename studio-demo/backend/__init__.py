"""Demo studio backend: a plain ASGI application served by uvicorn."""
