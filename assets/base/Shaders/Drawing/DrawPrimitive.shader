2D rectangles, lines and points in the drawing colour.
The vertex's x coordinate is a corner index into "position".

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];

void main()
{
	int corner = int(vertex_position.x);
	vec2 p = position[corner] + offset;
	gl_Position = projectionmatrix * drawmatrix * vec4(p, 0.0, 1.0);
}

@OpenGL2.Fragment
#version 120
uniform vec4 drawcolor;

void main()
{
	gl_FragColor = drawcolor;
}
